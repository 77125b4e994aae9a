import { fileURLToPath } from "node:url";
import react from "@vitejs/plugin-react";
import { defineConfig } from "vite";

// The page is served from the executable's embedded asset table, which is filled from dist/ at the
// repository root. Paths start at "/" because the shell serves the page at the root of its scheme.
export default defineConfig({
  plugins: [react()],
  base: "/",
  build: {
    outDir: fileURLToPath(new URL("../dist", import.meta.url)),
    emptyOutDir: true,
    // The entry module holds the whole front end; only the diagram libraries are split off.
    chunkSizeWarningLimit: 2048,
  },
  // Development builds load the page from this loopback server instead of the asset table.
  server: {
    host: "127.0.0.1",
    port: 1420,
    strictPort: true,
  },
  test: {
    environment: "node",
    include: ["src/**/*.test.{js,jsx}"],
  },
});
