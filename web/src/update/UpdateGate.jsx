// The screen over the whole page when the running version is no longer supported: it installs the
// required release, or sends the user to the maker's download page when the updater has none.
// It has no way to close: it ends with the restart into the new version, or with a later check
// that finds the running version supported again.
import { useLayoutEffect, useState } from "react";
import { createPortal } from "react-dom";
import { errorText, openExternal } from "../bridge/index.js";
import { DOWNLOAD_URL } from "../account/service.js";
import { Dialog } from "../ui/Dialog.jsx";
import { DownloadProgress } from "./DownloadProgress.jsx";
import { reasonLine } from "./versions.js";
import "./update.css";

const keepOpen = () => {};
const focusAction = (box) => box.querySelector(".update-required-action");

// The page under the gate takes no input and is hidden from assistive technology while it shows.
function useInertPage() {
  useLayoutEffect(() => {
    const page = document.getElementById("root");
    if (!page) return undefined;
    page.setAttribute("inert", "");
    page.setAttribute("aria-hidden", "true");
    return () => {
      page.removeAttribute("inert");
      page.removeAttribute("aria-hidden");
    };
  }, []);
}

function GateFrame({ children }) {
  useInertPage();
  return createPortal(
    <Dialog role="alertdialog" labelledBy="update-required-title" className="update-required" backdropClassName="update-required-backdrop"
      onClose={keepOpen} initialFocus={focusAction}>
      <h1 id="update-required-title" className="update-required-title">Update required</h1>
      {children}
    </Dialog>,
    document.body,
  );
}

function InstallGate({ offer, state, progress, onInstall }) {
  const installing = state.name === "installing";
  const reason = reasonLine(offer);
  const label = installing ? "Installing…" : state.name === "error" ? "Retry update" : "Update now";
  return (
    <GateFrame>
      <p className="update-required-text">
        Ostley {offer.currentVersion} is no longer supported. Install v{offer.version} to keep working — your projects and settings are kept.
      </p>
      {reason && <p className="update-required-reason">Why: {reason}</p>}
      {state.name === "error" && <p className="error update-required-error" role="alert">{state.message}</p>}
      <div className="update-required-actions">
        <button type="button" className="primary update-required-action" disabled={installing} onClick={() => onInstall(offer)}>{label}</button>
      </div>
      {installing && <DownloadProgress progress={progress} />}
    </GateFrame>
  );
}

function DownloadGate({ floorVersion, state, onCheck }) {
  const [openFailed, setOpenFailed] = useState("");
  const download = () => {
    setOpenFailed("");
    openExternal(DOWNLOAD_URL).catch((failure) => setOpenFailed(errorText(failure)));
  };
  const failure = openFailed || (state.name === "error" ? state.message : "");
  return (
    <GateFrame>
      <p className="update-required-text">
        This version of Ostley is below the minimum supported version {floorVersion}. Download the latest Ostley to keep working — your
        projects and settings are kept.
      </p>
      {failure && <p className="error update-required-error" role="alert">{failure}</p>}
      <div className="update-required-actions">
        <button type="button" className="primary update-required-action" onClick={download}>Download Ostley</button>
        <button type="button" disabled={state.name === "checking"} onClick={() => onCheck(true)}>Check again</button>
      </div>
    </GateFrame>
  );
}

/**
 * The gate for what the updater found: the install gate for a required offer, else the download
 * gate while the running version is below the floor, else nothing.
 */
export function UpdateGate({ requiredUpdate, floorVersion, state, progress, onInstall, onCheck }) {
  if (requiredUpdate) return <InstallGate offer={requiredUpdate} state={state} progress={progress} onInstall={onInstall} />;
  if (floorVersion) return <DownloadGate floorVersion={floorVersion} state={state} onCheck={onCheck} />;
  return null;
}
