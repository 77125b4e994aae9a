import { accountApi } from "./accountApi.js";
import { failureText } from "./signinErrors.js";

/** Imports key and gateway from nestrelctl's configuration; finishes with the new credential status. */
export function ImportCliConfigButton({ link = false, onDone, onError }) {
  const run = async () => {
    try {
      onDone?.(await accountApi.importCliConfig());
    } catch (failure) {
      onError?.(failureText(failure));
    }
  };
  return (
    <button type="button" className={link ? "linkbtn" : undefined} onClick={run}>
      Import from nestrelctl
    </button>
  );
}
