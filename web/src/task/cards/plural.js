/** "1 file", "2 files": a count with its word, plural above one. */
export const plural = (n, word) => n + " " + word + (n === 1 ? "" : "s");
