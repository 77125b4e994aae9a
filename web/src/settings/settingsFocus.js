// Which card the Settings page should bring into view when it opens next: a page that sends the
// user to one setting (the composer's isolation chip) names its card here before it navigates.
// The page reads the card while it draws and lets it go only once it is on screen: a first drawing
// that React throws away (a screen or a card still on its way) must not use the request up.
let pending = "";

export function showSettingsCard(id) {
  pending = id;
}

/** The card asked for; "" when none was. */
export function askedSettingsCard() {
  return pending;
}

/** The page has brought `id` into view: the request is done. */
export function settingsCardShown(id) {
  if (pending === id) pending = "";
}
