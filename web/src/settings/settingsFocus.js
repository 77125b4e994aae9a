// Which card the Settings page should bring into view when it opens next: a page that sends the
// user to one setting (the composer's isolation chip) names its card here before it navigates.
let pending = "";

export function showSettingsCard(id) {
  pending = id;
}

/** The card asked for, once; "" when none was. */
export function takeSettingsCard() {
  const id = pending;
  pending = "";
  return id;
}
