// An answer of the ask panel, possibly still streaming: prose through the answer renderer with its
// citations linked, code highlighted, and diagrams drawn once their fence has closed.
import { memo, useMemo } from "react";
import { AnswerCodeBlock } from "../render/AnswerCodeBlock.jsx";
import { answerSegments } from "../render/answer.js";
import { DiagramFigure } from "../render/DiagramFigure.jsx";
import { renderAnswerMarkdown } from "../render/markdown.js";
import { useLinkRouting } from "../render/useLinkRouting.js";
import { linkCitations } from "./citations.js";
import { provenanceBadges } from "./provenanceBadges.js";

const Prose = memo(function Prose({ md, citations }) {
  const html = useMemo(() => provenanceBadges(linkCitations(renderAnswerMarkdown(md), citations)), [md, citations]);
  return <div className="md" dir="auto" dangerouslySetInnerHTML={{ __html: html }} />;
});

/**
 * @param {{text: string, streaming: boolean, citations: object[], onCite: (index: number) => void, handlers?: object}} props
 *   A click on a citation opens it through `onCite`; other links go the screen's way (`handlers`).
 */
export const AnswerView = memo(function AnswerView({ text, streaming, citations, onCite, handlers }) {
  const segments = useMemo(() => answerSegments(text, streaming), [text, streaming]);
  const route = useLinkRouting(handlers);
  const onClick = (event) => {
    const cite = event.target?.closest?.("a.ex-cite");
    if (cite && event.currentTarget.contains(cite)) {
      event.preventDefault();
      onCite(Number(cite.getAttribute("data-cite")));
      return;
    }
    route(event);
  };
  return (
    <div className="ex-answer" onClick={onClick}>
      {segments.map((segment, i) =>
        segment.kind === "md" ? <Prose key={i} md={segment.md} citations={citations} />
          : segment.kind === "code" ? <AnswerCodeBlock key={i} lang={segment.lang} code={segment.code} />
            : <DiagramFigure key={i} source={segment.source} pending={segment.pending} />,
      )}
    </div>
  );
});
