// Code highlighting with a fixed set of languages.
import hljs from "highlight.js/lib/core";
import bash from "highlight.js/lib/languages/bash";
import css from "highlight.js/lib/languages/css";
import diff from "highlight.js/lib/languages/diff";
import go from "highlight.js/lib/languages/go";
import java from "highlight.js/lib/languages/java";
import javascript from "highlight.js/lib/languages/javascript";
import json from "highlight.js/lib/languages/json";
import php from "highlight.js/lib/languages/php";
import python from "highlight.js/lib/languages/python";
import ruby from "highlight.js/lib/languages/ruby";
import rust from "highlight.js/lib/languages/rust";
import sql from "highlight.js/lib/languages/sql";
import typescript from "highlight.js/lib/languages/typescript";
import xml from "highlight.js/lib/languages/xml";
import yaml from "highlight.js/lib/languages/yaml";
import { escapeHtml } from "./markdown.js";
import { sanitizeHighlight } from "./sanitize.js";

const LANGUAGES = { bash, css, diff, go, java, javascript, json, php, python, ruby, rust, sql, typescript, xml, yaml };
for (const [name, language] of Object.entries(LANGUAGES)) hljs.registerLanguage(name, language);
hljs.registerAliases(["sh", "shell", "zsh", "console"], { languageName: "bash" });

/** Highlighted HTML of a code block; unknown or no language gives the code escaped. */
export function highlightCode(code, language) {
  const lang = String(language ?? "").toLowerCase();
  if (!lang || !hljs.getLanguage(lang)) return escapeHtml(code);
  return sanitizeHighlight(hljs.highlight(String(code), { language: lang, ignoreIllegals: true }).value);
}
