// A drawn diagram saved as a file of the project: the name proposed for it, the standalone SVG with
// its colours written in, and the PNG drawn from that SVG.
import { cleanDiagramSource } from "./diagram.js";
import { diagramRules } from "./diagramStyle.js";
import { diagramColours } from "./exportDoc.js";

const SVG_NS = "http://www.w3.org/2000/svg";

/** The source's hash: ×31 plus each code point's first UTF-16 unit, as an unsigned 32-bit number. */
export function sourceHash(source) {
  let hash = 0;
  for (const char of String(source)) hash = (Math.imul(hash, 31) + char.charCodeAt(0)) >>> 0;
  return hash;
}

/** The kind of diagram: the cleaned source's first word, letters only, lower case. */
export function diagramKind(source) {
  const word = /^[A-Za-z-]*/.exec(cleanDiagramSource(source))[0];
  return word.toLowerCase().replace(/[^a-z]/g, "") || "diagram";
}

export const diagramFileName = (source, extension) =>
  `docs/architecture/diagrams/diagram-${diagramKind(source)}-${sourceHash(source).toString(36)}.${extension}`;

/** The drawn SVG as a file of its own: namespaced, its colours in a style element, an XML declaration. */
export function standaloneSvg(svg, colours = diagramColours()) {
  let text = String(svg).trim();
  text = text.replace(/<svg\b[^>]*>/i, (root) => {
    const tag = /\sxmlns="/.test(root) ? root : root.replace(/^<svg/i, `<svg xmlns="${SVG_NS}"`);
    return `${tag}<style>${diagramRules("svg", colours)}</style>`;
  });
  return `<?xml version="1.0" encoding="UTF-8"?>\n${text}`;
}

/** The standalone SVG as a PNG at twice its size: the base64 data alone. */
export function svgToPng(standalone, doc = globalThis.document) {
  return new Promise((resolve, reject) => {
    const image = new Image();
    image.onerror = () => reject(new Error("could not draw the diagram"));
    image.onload = () => {
      const width = Math.max(1, (image.naturalWidth || 800) * 2);
      const height = Math.max(1, (image.naturalHeight || 600) * 2);
      const canvas = doc.createElement("canvas");
      canvas.width = width;
      canvas.height = height;
      const context = canvas.getContext("2d");
      if (!context) return reject(new Error("canvas unavailable"));
      try {
        context.drawImage(image, 0, 0, width, height);
        const url = canvas.toDataURL("image/png");
        resolve(url.slice(url.indexOf(",") + 1));
      } catch (failure) {
        reject(failure);
      }
    };
    image.src = "data:image/svg+xml;charset=utf-8," + encodeURIComponent(standalone);
  });
}
