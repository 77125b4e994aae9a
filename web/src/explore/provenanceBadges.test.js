// @vitest-environment jsdom
import { describe, expect, it } from "vitest";
import { renderAnswerMarkdown } from "../render/markdown.js";
import { provenanceBadges } from "./provenanceBadges.js";

/** The answer as text with each badge as {LABEL}. */
function badged(markdown) {
  const holder = document.createElement("div");
  holder.innerHTML = provenanceBadges(renderAnswerMarkdown(markdown));
  for (const b of holder.querySelectorAll(".prov")) b.replaceWith(`{${b.dataset.prov}}`);
  return holder.textContent.trim();
}

describe("provenance labels in an answer", () => {
  it.each([
    ["**Owner:** [INFERRED] billing", "Owner: {INFERRED} billing"],
    ["[OBSERVED] The queue retries three times.", "{OBSERVED} The queue retries three times."],
    ["Owner: [DECLARED] payments", "Owner: {DECLARED} payments"],
    ["[DECLARED] Owner: [INFERRED] billing", "{INFERRED} Owner: billing"],
    ["Conflict: Owner: [OBSERVED] payments", "{OBSERVED} Owner: payments"],
    ["- [HISTORICAL] moved in 2023\n- [EVIDENCE] a test shows it", "{HISTORICAL} moved in 2023\n{EVIDENCE} a test shows it"],
    ["`[OBSERVED]` stays code", "[OBSERVED] stays code"],
    ["first line  \n[UNKNOWN] nobody wrote it down", "first line{UNKNOWN} nobody wrote it down"],
    ["| part | fact |\n|---|---|\n| api | [INFERRED] owns orders |", "part\n    fact\n  \n\n\napi\n{INFERRED} owns orders"],
    ["No labels here [SOMETHING]", "No labels here [SOMETHING]"],
  ])("%j reads %j", (markdown, text) => {
    expect(badged(markdown).replace(/\n\s*/g, "\n")).toBe(text.replace(/\n\s*/g, "\n"));
  });

  it("ties a conflict to the decisions and lines it names", () => {
    const holder = document.createElement("div");
    holder.innerHTML = provenanceBadges(renderAnswerMarkdown("Conflict: ADR-12 says the worker owns it, src/pay/charge.js:40 writes it (architecture_drift.d7)"));
    const el = holder.querySelector(".prov");
    expect(el.dataset.prov).toBe("CONFLICT");
    expect(el.dataset.driftRefs).toBe("ADR-12,src/pay/charge.js:40");
    expect(el.dataset.driftFinding).toBe("architecture_drift.d7");
    expect(el.getAttribute("title")).toBe("Conflict: two levels of evidence disagree; check architecture drift for ADR-12, src/pay/charge.js:40");
    expect(el.querySelector(".prov-shape").getAttribute("aria-hidden")).toBe("true");
    expect(holder.textContent.trim()).toBe("⚠CONFLICT ADR-12 says the worker owns it, src/pay/charge.js:40 writes it (architecture_drift.d7)");
  });
});
