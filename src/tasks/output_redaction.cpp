#include "tasks/output_redaction.h"

#include "json/json.h"

#include <algorithm>

namespace ostley::tasks {

namespace {

    // Reads the agent's output as bytes (latin1 keeps each byte one character) and writes each whole
    // line at once, with every value replaced as it stands and as it reads inside a JSON string; a
    // line without its end is written 100 ms after the agent last wrote. Once the agent has ended, its
    // output is written (waiting at most a second for descendants that still hold the pipes) and the
    // relay ends with its status.
    constexpr std::string_view relay_code = R"js("use strict";
const { spawn } = require("node:child_process");
const { constants } = require("node:os");
const values = JSON.parse(process.env.OSTLEY_REDACT || "[]");
delete process.env.OSTLEY_REDACT;
const forms = [...new Set(values.flatMap((v) => [v, JSON.stringify(v).slice(1, -1)]))]
  .map((v) => Buffer.from(v, "utf8").toString("latin1"))
  .sort((a, b) => b.length - a.length);
const redact = (text) => forms.reduce((t, f) => t.split(f).join("[REDACTED]"), text);
const agent = spawn(process.execPath, process.argv.slice(1), { stdio: ["inherit", "pipe", "pipe"] });
const flushes = [];
function relay(from, to) {
  let held = "";
  let timer = null;
  const put = (text) => to.write(Buffer.from(redact(text), "latin1"));
  const flush = () => {
    if (timer) clearTimeout(timer);
    timer = null;
    if (held) put(held);
    held = "";
  };
  flushes.push(flush);
  from.setEncoding("latin1");
  from.on("data", (chunk) => {
    held += chunk;
    const end = held.lastIndexOf("\n");
    if (end >= 0) {
      put(held.slice(0, end + 1));
      held = held.slice(end + 1);
    }
    if (timer) clearTimeout(timer);
    timer = held ? setTimeout(flush, 100) : null;
  });
  return new Promise((done) => from.on("end", () => { flush(); done(); }));
}
const written = Promise.all([relay(agent.stdout, process.stdout), relay(agent.stderr, process.stderr)]);
for (const name of ["SIGTERM", "SIGINT", "SIGHUP"]) process.on(name, () => agent.kill(name));
agent.on("error", (error) => {
  process.stderr.write(`could not start the agent: ${error.message}\n`);
  process.exit(127);
});
agent.on("exit", (code, signal) => {
  const status = signal ? 128 + (constants.signals[signal] ?? 0) : code ?? 0;
  Promise.race([written, new Promise((r) => setTimeout(r, 1000))]).then(() => {
    for (const flush of flushes) flush();
    process.exitCode = status;
    process.stdout.write("", () => process.exit(status));
  });
});
)js";

}

platform::SpawnSpec under_redaction(platform::SpawnSpec spec, std::vector<std::string> const& values)
{
    json::Array hidden;
    std::vector<std::string> seen;
    for (auto const& value : values) {
        if (value.size() < shortest_redacted || std::ranges::find(seen, value) != seen.end())
            continue;
        seen.push_back(value);
        hidden.push_back(json::Value(value));
    }
    if (hidden.empty())
        return spec;
    spec.env.push_back("OSTLEY_REDACT=" + json::write_compact(json::Value(std::move(hidden))));
    std::vector<std::string> args { "-e", std::string(relay_code), "--" };
    args.insert(args.end(), spec.args.begin(), spec.args.end());
    spec.args = std::move(args);
    return spec;
}

}
