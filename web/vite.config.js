import { availableParallelism } from "node:os";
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
    // The entry holds the shell, the sidebar and the task engine; each route's screen is a chunk of
    // its own, fetched when first shown, and the Markdown renderer with its sanitiser is one more,
    // fetched with the first screen that draws Markdown. Code highlighting and diagrams come only
    // through import() in the modules that use them.
    chunkSizeWarningLimit: 2048,
    rollupOptions: {
      output: {
        manualChunks(id) {
          if (/node_modules\/(marked|dompurify)\/|\/src\/render\/(markdown|sanitize|fences)\.js$/.test(id)) return "markdown";
          return undefined;
        },
      },
    },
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
    // A test's time limit bounds a hang, not its speed. Several draw a whole screen, whose modules
    // load inside its first test, and on two busy cores that takes more than vitest's 5 s; such a
    // test then went on past its end, and what it still had running spoiled the next tests of its
    // file too.
    testTimeout: 30_000,
    hookTimeout: 30_000,
    // One test file per core. Vitest keeps a core free for itself by default, which on two cores
    // left one file running at a time while the main process mostly waited.
    maxWorkers: availableParallelism(),
  },
});
