import { spawnSync } from "node:child_process";
import { describe, expect, it } from "vitest";
import { MASK } from "./redact.js";
import { devServerUrl, toolLabel, toolOutput } from "./toolText.js";

describe("tool texts", () => {
  it.each([
    ["a vite banner", "  ➜  Local:   http://localhost:5173/\n  ➜  Network: use --host", "http://localhost:5173/"],
    ["the last of several", "listening on http://127.0.0.1:3000\nready at http://0.0.0.0:8080/app.", "http://0.0.0.0:8080/app"],
    ["colour codes inside the address", "Local: http:\u001b[1m//LOCALHOST:4000\u001b[22m/", "http://LOCALHOST:4000/"],
    ["a remote address only", "server at https://example.com:8443/", ""],
    ["no address at all", "compiled 12 files", ""],
  ])("finds the dev-server address: %s", (_, tail, url) => {
    expect(devServerUrl(tail)).toBe(url);
  });

  it("masks a command once for its detail and its label", () => {
    expect(toolLabel("bash", { command: "curl -H 'Authorization: Bearer abc123' x" })).toEqual({
      label: `curl -H 'Authorization: Bearer ${MASK}' x`,
      detail: `curl -H 'Authorization: Bearer ${MASK}' x`,
    });
    expect(toolLabel("bash", { command: "deploy --token=abc", description: "Deploy with  TOKEN=xyz" })).toEqual({
      label: `Deploy with TOKEN=${MASK}`,
      detail: `deploy --token=${MASK}`,
    });
  });

  it("gives the same output for the same tail, and a new one for another", () => {
    const tail = "y".repeat(6000) + " password=hunter2";
    const first = toolOutput(tail);
    expect(first).toBe("…" + "y".repeat(4000 - 14) + ` password=${MASK}`);
    expect(toolOutput("y".repeat(6000) + " password=hunter2")).toBe(first);
    expect(toolOutput("short")).toBe("short");
    expect(toolOutput(undefined)).toBe("");
  });

  // Measured in an engine of its own, where a collection can be asked for: what each kept output
  // adds to the heap once the long outputs they came from are gone.
  it("keeps the end of a long output without the rest of it", () => {
    const script = `
      const { toolOutput } = await import(${JSON.stringify(new URL("./toolText.js", import.meta.url).href)});
      const kept = [];
      gc();
      const before = process.memoryUsage().heapUsed;
      for (let i = 0; i < 300; i++) kept.push(toolOutput(JSON.parse(JSON.stringify({ t: ("✓ a test run's line " + i + "\\n").repeat(1500) })).t));
      gc();
      console.log((process.memoryUsage().heapUsed - before) / kept.length);`;
    const run = spawnSync(process.execPath, ["--expose-gc", "--input-type=module", "-e", script], { encoding: "utf8" });
    expect(run.stderr).toBe("");
    // About 9 KB: 4,000 characters of two bytes each. Holding the whole output made it 72 KB.
    expect(Number(run.stdout)).toBeLessThan(20_000);
  });
});
