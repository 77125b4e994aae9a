// The one road from the page to the native shell: a WebKit script-message handler with reply.
// The shell answers each call with the result as JSON text, or rejects it with the error sentence.

/** @returns {{postMessage(message: {cmd: string, args: object}): Promise<unknown>} | undefined} */
function messageHandler() {
  // The shell's own page gets a post function that carries the window's token; a bare handler is
  // what other pages (and the test stand-in) have.
  const post = globalThis.window?.__ostley_post;
  if (typeof post === "function") return { postMessage: post };
  return globalThis.window?.webkit?.messageHandlers?.ostley;
}

/**
 * The text of a failure as the page shows it: an error object's message, else the value as text.
 * @param {unknown} failure
 * @returns {string}
 */
export function errorText(failure) {
  if (failure instanceof Error) return failure.message;
  if (failure && typeof failure === "object" && typeof failure.message === "string") return failure.message;
  return String(failure);
}

/**
 * Calls a command of the back end (or of the shell) with one object of arguments.
 * Resolves with the command's JSON value (undefined when it has none); rejects with the error text.
 * @param {string} name snake_case command name
 * @param {object} [args] arguments with camelCase keys
 * @returns {Promise<any>}
 */
export async function callCommand(name, args = {}) {
  const handler = messageHandler();
  if (!handler) throw "The desktop shell is not available, so the command " + name + " cannot run.";
  let answer;
  try {
    answer = await handler.postMessage({ cmd: name, args: args ?? {} });
  } catch (failure) {
    throw errorText(failure);
  }
  if (answer === undefined || answer === null || answer === "") return undefined;
  if (typeof answer !== "string") return answer;
  try {
    return JSON.parse(answer);
  } catch {
    throw "The answer to " + name + " is not valid JSON.";
  }
}
