/*
 * Hides given values in text, either in a string through Redactor::redact or in a child's streamed
 * output through the relay script that under_redaction puts around the spawn. Redactor::add turns
 * each value into its written forms and keeps them in two lists: long values are replaced wherever
 * they occur, shorter ones where they stand as a token of their own. Both paths replace the first
 * list before they go through the second line by line. The token rules exist twice, in the script
 * and in C++, so a change to one needs the same change in the other.
 */
#include "tasks/output_redaction.h"

#include "json/json.h"

#include <algorithm>

namespace ostley::tasks {

namespace {

    // Reads the agent's output as bytes (latin1 keeps each byte one character) and writes each whole
    // line at once, with the forms to hide replaced by the rule of output_redaction.h (the forms
    // themselves come from Redactor); a line without its end is written 100 ms after the agent last
    // wrote. Once the agent has ended, its output is written (see the exit handler for descendants
    // that still hold the pipes) and the relay ends with its status.
    constexpr std::string_view relay_code = R"js("use strict";
const { spawn } = require("node:child_process");
const { constants } = require("node:os");
const given = JSON.parse(process.env.OSTLEY_REDACT || "{}");
delete process.env.OSTLEY_REDACT;
const latin = (list) => (list || []).map((v) => Buffer.from(v, "utf8").toString("latin1"));
const anywhere = latin(given.anywhere);
const tokens = latin(given.tokens);
const MARK = "[REDACTED]";
const isToken = (line, at) => {
  if (at < 0 || at >= line.length) return false;
  const c = line.charCodeAt(at);
  return (c >= 48 && c <= 57) || (c >= 65 && c <= 90) || (c >= 97 && c <= 122) || c === 95 || c >= 0x80;
};
function insideStrings(line) {
  const inside = new Uint8Array(line.length);
  let open = false;
  for (let i = 0; i < line.length; i++) {
    const c = line.charCodeAt(i);
    if (open && c === 92) { inside[i] = 1; if (i + 1 < line.length) inside[++i] = 1; continue; }
    if (c === 34) { open = !open; continue; }
    inside[i] = open ? 1 : 0;
  }
  return inside;
}
function escapeLetter(line, at) {
  if (at < 1 || !"bfnrt".includes(line[at])) return false;
  let run = 0;
  for (let k = at - 1; k >= 0 && line[k] === "\\"; k--) run++;
  return run % 2 === 1;
}
// Most lines hold no form at all, so the line is searched for the forms with indexOf and only the
// places where one starts are judged; the rule at each place is the one the Redactor applies.
function redactTokens(line) {
  if (!tokens.length) return line;
  let json = null;
  let inside = null;
  let out = "";
  let copied = 0;
  let from = 0;
  for (;;) {
    let at = -1;
    for (const form of tokens) {
      const k = line.indexOf(form, from);
      if (k >= 0 && (at < 0 || k < at)) at = k;
    }
    if (at < 0) break;
    if (json === null) {
      json = /^[ \t\r]*[{[]/.test(line);
      if (json) inside = insideStrings(line);
    }
    let taken = 0;
    if ((!json || inside[at]) && (!isToken(line, at - 1) || (json && escapeLetter(line, at - 1)))) {
      for (const form of tokens) {
        const end = at + form.length;
        if (line.startsWith(form, at) && !isToken(line, end) && (!json || inside[end - 1])) { taken = form.length; break; }
      }
    }
    if (taken) {
      out += line.slice(copied, at) + MARK;
      copied = from = at + taken;
    } else {
      from = at + 1;
    }
  }
  return copied ? out + line.slice(copied) : line;
}
const redact = (text) => anywhere.reduce((t, f) => t.split(f).join(MARK), text).split("\n").map(redactTokens).join("\n");
const forms = anywhere.concat(tokens);
// How much of a line not yet ended can be shown without knowing its end: none of it may be part of
// a value that its end could complete, nor hang on what follows (a short value is hidden only when
// no letter or digit goes on after it). What is shown is hidden as the whole line will be.
function settled(line) {
  let upTo = line.length;
  for (let moved = true; moved;) {
    moved = false;
    for (const form of forms) {
      for (let at = Math.max(0, upTo - form.length + 1); at < upTo; at++) {
        if (form.startsWith(line.slice(at, at + form.length))) { upTo = at; moved = true; break; }
      }
      if (line.endsWith(form) && line.length - form.length < upTo) { upTo = line.length - form.length; moved = true; }
    }
    for (const form of tokens) {
      if (upTo >= form.length && isToken(line, upTo) && line.startsWith(form, upTo - form.length)) { upTo -= form.length; moved = true; }
    }
    while (upTo > 0 && upTo < line.length && isToken(line, upTo - 1) && isToken(line, upTo)) { upTo--; moved = true; }
  }
  return upTo;
}
const agent = spawn(process.execPath, process.argv.slice(1), { stdio: ["inherit", "pipe", "pipe"] });
const flushes = [];
let heard = () => {};
// Lines go on as they end. A line the agent leaves unended, as a prompt is, is shown after a quiet
// spell as far as it is settled; the rest waits for the line's end.
function relay(from, to) {
  let line = "";
  let shown = "";
  let shownUpTo = 0;
  let timer = null;
  const write = (text) => { if (text) to.write(Buffer.from(text, "latin1")); };
  // The redacted lines from the one partly shown, less what of it went out already.
  const finish = (text) => {
    const whole = redact(text);
    write(!shown ? whole : whole.startsWith(shown) ? whole.slice(shown.length) : redact(text.slice(shownUpTo)));
    shown = "";
    shownUpTo = 0;
  };
  const showSettled = () => {
    timer = null;
    const upTo = settled(line);
    if (upTo <= shownUpTo) return;
    const part = redact(line.slice(0, upTo));
    if (!part.startsWith(shown)) return;
    write(part.slice(shown.length));
    shown = part;
    shownUpTo = upTo;
  };
  const flush = () => {
    if (timer) clearTimeout(timer);
    timer = null;
    if (line) finish(line);
    line = "";
  };
  flushes.push(flush);
  from.setEncoding("latin1");
  from.on("data", (chunk) => {
    heard();
    line += chunk;
    const end = line.lastIndexOf("\n");
    if (end >= 0) {
      finish(line.slice(0, end + 1));
      line = line.slice(end + 1);
    }
    if (timer) clearTimeout(timer);
    timer = line ? setTimeout(showSettled, 100) : null;
  });
  return new Promise((done) => from.on("end", () => { flush(); done(); }));
}
const written = Promise.all([relay(agent.stdout, process.stdout), relay(agent.stderr, process.stderr)]);
for (const name of ["SIGTERM", "SIGINT", "SIGHUP"]) process.on(name, () => agent.kill(name));
// Both outputs are pipes, which node writes to later: leave only once both have taken all.
function leave(status) {
  let left = 2;
  const done = () => { if (--left === 0) process.exit(status); };
  process.stdout.write("", done);
  process.stderr.write("", done);
}
agent.on("error", (error) => {
  process.stderr.write(`could not start the agent: ${error.message}\n`);
  leave(127);
});
// What the agent wrote before it ended may still be in the pipes when it ends, so the relay reads
// on until both pipes end. Descendants of the agent may hold them open: the relay gives up on them
// once a second passes with nothing new, and ten seconds after the agent's end at the latest.
agent.on("exit", (code, signal) => {
  const status = signal ? 128 + (constants.signals[signal] ?? 0) : code ?? 0;
  const givenUp = new Promise((give) => {
    let quiet = setTimeout(give, 1000);
    heard = () => { clearTimeout(quiet); quiet = setTimeout(give, 1000); };
    setTimeout(give, 10000);
  });
  Promise.race([written, givenUp]).then(() => {
    for (const flush of flushes) flush();
    leave(status);
  });
});
)js";

    bool is_token_byte(char c)
    {
        // The cast matters where char is signed: bytes from 0x80 up would be negative and fail the
        // last test. They count as token bytes, so a form next to a non-ASCII UTF-8 letter is not
        // seen as standing alone.
        auto byte = static_cast<unsigned char>(c);
        return (byte >= '0' && byte <= '9') || (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || byte == '_' || byte >= 0x80;
    }

    // Which bytes of a JSON line lie inside its strings (the quotes themselves do not).
    std::vector<bool> inside_strings(std::string_view line)
    {
        // For {"a":"b"} only positions 2 and 6 come out true, the letters a and b.
        std::vector<bool> inside(line.size(), false);
        bool open = false;
        for (std::size_t i = 0; i < line.size(); ++i) {
            char c = line[i];
            // A backslash takes the next byte with it, so an escaped quote does not close the
            // string. Outside a string a backslash has no such effect.
            if (open && c == '\\') {
                inside[i] = true;
                if (i + 1 < line.size())
                    inside[++i] = true;
                continue;
            }
            if (c == '"') {
                open = !open;
                continue;
            }
            inside[i] = open;
        }
        return inside;
    }

    // Whether the byte at `at` is the letter of an escape such as "\n": what follows it starts a
    // token although a letter stands before it.
    bool escape_letter(std::string_view line, std::size_t at)
    {
        if (at < 1 || std::string_view("bfnrt").find(line[at]) == std::string_view::npos)
            return false;
        // An odd run of backslashes means the last one escapes the letter. In \n the run is 1 and
        // n belongs to the escape; in \\n it is 2, an escaped backslash followed by a plain n.
        std::size_t run = 0;
        for (std::size_t k = at; k > 0 && line[k - 1] == '\\'; --k)
            ++run;
        return run % 2 == 1;
    }

    bool is_json_line(std::string_view line)
    {
        // The first byte that is not blank decides, without parsing the line; an empty or blank
        // line is not JSON.
        auto first = line.find_first_not_of(" \t\r");
        return first != std::string_view::npos && (line[first] == '{' || line[first] == '[');
    }

    // Replaces forms that have no token byte directly before or after them. With the form k7x9,
    // the line "id=k7x9 k7x90" loses the first one, which stands between = and a space, and keeps
    // the second, since a 0 follows it at position 12.
    std::string redact_tokens(std::string_view line, std::vector<std::string> const& forms)
    {
        if (forms.empty())
            return std::string(line);
        bool json = is_json_line(line);
        // For a plain line this stays empty, so each lookup in it must come after the test of
        // json.
        auto inside = json ? inside_strings(line) : std::vector<bool>();
        std::string out;
        out.reserve(line.size());
        for (std::size_t i = 0; i < line.size();) {
            std::size_t taken = 0;
            // In a JSON string the n of \n is a letter by its byte but ends an escape, so a form
            // right after it still counts as starting a token.
            bool starts = i == 0 || !is_token_byte(line[i - 1]) || (json && escape_letter(line, i - 1));
            if ((!json || inside[i]) && starts) {
                for (auto const& form : forms) {
                    auto end = i + form.size();
                    // In JSON the first and the last byte of the match must both lie inside a
                    // string, so keys and string values are changed but not the syntax around
                    // them.
                    if (line.substr(i).starts_with(form) && (end == line.size() || !is_token_byte(line[end])) && (!json || inside[end - 1])) {
                        // The forms are sorted longest first, so the first fit is also the longest
                        // and the search can stop.
                        taken = form.size();
                        break;
                    }
                }
            }
            if (taken > 0) {
                out += redacted_text;
                i += taken;
            } else {
                out += line[i++];
            }
        }
        return out;
    }

    void replace_all(std::string& text, std::string_view form)
    {
        // The search goes on behind the inserted mark, so the mark's own text is never matched
        // again. The form must not be empty: it would match at every position and the loop would
        // never end.
        for (auto at = text.find(form); at != std::string::npos; at = text.find(form, at + redacted_text.size()))
            text.replace(at, form.size(), redacted_text);
    }

    void add_form(std::vector<std::string>& forms, std::string form)
    {
        // Duplicates are common, since a value with nothing to escape reads the same in its raw
        // and escaped forms.
        if (std::ranges::find(forms, form) != forms.end())
            return;
        forms.push_back(std::move(form));
        // Longer forms must come first. With abcd ahead of abcdefgh, the text abcdefgh would
        // become the mark followed by efgh, and the longer form would no longer match.
        std::ranges::stable_sort(forms, std::ranges::greater {}, &std::string::size);
    }

    // The value as it reads inside a JSON string, without the quotes.
    std::string escaped(std::string_view value)
    {
        std::string out;
        json::append_escaped(out, value);
        // append_escaped writes the surrounding quotes as well, so the first and last bytes are
        // cut off.
        return out.substr(1, out.size() - 2);
    }


}

Redactor::Redactor(std::vector<std::string> const& values)
{
    for (auto const& value : values)
        add(value);
}

void Redactor::add(std::string_view value)
{
    // A value below this length adds no form and is left as it is in the text.
    if (value.size() < shortest_redacted)
        return;
    // The length of the raw value picks the list for all three forms, even when escaping makes one
    // of them longer.
    auto& forms = value.size() >= shortest_anywhere ? m_anywhere : m_tokens;
    add_form(forms, std::string(value));
    add_form(forms, escaped(value));
    add_form(forms, json::ascii_only(escaped(value)));
    // The lines of a long value that spans several also become forms of their own, because the
    // relay passes lines on as they end and may never have the whole value in hand.
    if (value.size() < shortest_anywhere || value.find('\n') == std::string_view::npos)
        return;
    for (std::size_t start = 0; start < value.size();) {
        auto end = value.find('\n', start);
        auto line = value.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        // Without its carriage return the line matches output with either kind of line ending.
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        if (line.size() >= shortest_anywhere)
            add_form(m_anywhere, std::string(line));
        // The last line must leave the loop here: npos + 1 wraps to 0 and the walk would start
        // again from the beginning.
        if (end == std::string_view::npos)
            break;
        start = end + 1;
    }
}

std::string Redactor::redact(std::string_view text) const
{
    std::string whole(text);
    // These forms go over the whole text before it is split, because a value of several lines
    // contains line breaks that the pass by line could not match.
    for (auto const& form : m_anywhere)
        replace_all(whole, form);
    if (m_tokens.empty())
        return whole;
    std::string out;
    out.reserve(whole.size());
    // Each line is judged alone, as whether it is JSON is decided per line. The line breaks are
    // put back between the pieces, so the text keeps its line structure.
    for (std::size_t start = 0; start <= whole.size();) {
        auto end = whole.find('\n', start);
        out += redact_tokens(std::string_view(whole).substr(start, end == std::string::npos ? std::string::npos : end - start), m_tokens);
        if (end == std::string::npos)
            break;
        out += '\n';
        start = end + 1;
    }
    return out;
}

// The spec's program must be node: it now runs the relay, which starts the same executable again
// with the original arguments.
platform::SpawnSpec under_redaction(platform::SpawnSpec spec, std::vector<std::string> const& values)
{
    Redactor redactor(values);
    // With nothing to hide the spec is returned unchanged and no relay runs in between.
    if (redactor.empty())
        return spec;
    auto list = [](std::vector<std::string> const& forms) {
        json::Array items;
        // The order is kept, because the relay also relies on longer forms coming first.
        for (auto const& form : forms)
            items.push_back(json::Value(form));
        return json::Value(std::move(items));
    };
    json::Value forms = json::Value::object();
    // The relay reads these two key names and takes a missing one as an empty list, so renaming a
    // key here alone would switch that list off without an error.
    forms.set("anywhere", list(redactor.anywhere_forms()));
    forms.set("tokens", list(redactor.token_forms()));
    // The relay deletes this variable before it starts the agent, so the agent does not inherit
    // the forms.
    spec.env.push_back("OSTLEY_REDACT=" + json::write_compact(forms));
    // The "--" ends node's own options; without it an original argument that starts with a hyphen
    // could be taken as one. In the relay those arguments follow the executable in process.argv,
    // which is why it passes on slice(1).
    std::vector<std::string> args { "-e", std::string(relay_code), "--" };
    args.insert(args.end(), spec.args.begin(), spec.args.end());
    spec.args = std::move(args);
    return spec;
}

}
