// The maker's service as the page reaches it: through the back end's gateway client, which adds the
// stored key and refuses any path it does not allow. Answers are the service's JSON, parsed here.
import { callCommand, errorText } from "../bridge/index.js";

function parseAnswer(text) {
  if (typeof text !== "string") return text ?? null;
  if (!text.trim()) return null;
  try {
    return JSON.parse(text);
  } catch {
    throw new Error("unexpected response");
  }
}

export const gatewayApi = {
  /** GET of a service path; answers the parsed JSON. */
  get: (path) => callCommand("gateway_get", { path }).then(parseAnswer),
  /** POST of an object to a service path; answers the parsed JSON. */
  post: (path, body) => callCommand("gateway_post", { path, body: JSON.stringify(body ?? {}) }).then(parseAnswer),
};

/**
 * A failed call read as the service's status, code and message: "gateway <status>: <body>" with a
 * JSON body supplies `detail` (an object with `code` and `message`, or a value used as the message);
 * any other text is status 0, code "unreachable".
 * @returns {{status: number, code: string, message: string}}
 */
export function serviceError(failure) {
  const text = errorText(failure);
  const match = /^gateway (\d{3}): ?([\s\S]*)$/.exec(text);
  if (!match) return { status: 0, code: "unreachable", message: text };
  const status = Number(match[1]);
  const body = match[2];
  let parsed;
  try {
    parsed = JSON.parse(body);
  } catch {
    return { status, code: "error", message: body };
  }
  const detail = parsed && typeof parsed === "object" && "detail" in parsed ? parsed.detail : parsed;
  if (detail && typeof detail === "object" && !Array.isArray(detail)) {
    return {
      status,
      code: typeof detail.code === "string" && detail.code ? detail.code : "error",
      message: typeof detail.message === "string" ? detail.message : JSON.stringify(detail),
    };
  }
  return { status, code: "error", message: detail === undefined || detail === null ? body : String(detail) };
}
