// Commands that answer JSON text beside those that answer a value: the readers of both shapes.

/** The answer as a value: JSON text parsed, anything else as it came; null for text that is not JSON. */
export function answerValue(answer) {
  if (typeof answer !== "string") return answer;
  try {
    return JSON.parse(answer);
  } catch {
    return null;
  }
}
