// The web site of the service the user is signed in to, where its dashboard pages are: the one rule
// the account pages use too.
export { siteFor as serviceSite } from "../account/service.js";

/** Where users write to for support. */
export const SUPPORT_EMAIL = "support@vemra.dev";
