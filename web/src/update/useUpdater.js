// The update control's state: the check at start and on request, the offer it found, whether that
// offer must be installed, the floor below which the running version stands, and the install.
import { useCallback, useEffect, useRef, useState } from "react";
import { errorText } from "../bridge/index.js";
import { updateApi } from "./updateApi.js";
import { isRequiredUpdate } from "./versions.js";

const IDLE = Object.freeze({ name: "idle" });

/**
 * `state` is one of {name: "idle" | "checking" | "current" | "installing"}, {name: "available",
 * offer, notes} and {name: "error", message}; `progress` is the download's share (0 to 1, null
 * while unknown) while installing. `requiredUpdate` stays set once an offer was found required.
 */
export function useUpdater(api = updateApi) {
  const [state, setState] = useState(IDLE);
  const [requiredUpdate, setRequiredUpdate] = useState(null);
  const [floorVersion, setFloorVersion] = useState(null);
  const [progress, setProgress] = useState(null);
  // Only the latest check may change what shows, and nothing changes after the view went away.
  const latest = useRef(0);
  const alive = useRef(true);
  useEffect(() => {
    alive.current = true;
    return () => {
      alive.current = false;
    };
  }, []);

  const check = useCallback(async (asked) => {
    const run = ++latest.current;
    const current = () => alive.current && run === latest.current;
    setState({ name: "checking" });
    const floor = await api.readVersionFloor();
    if (!current()) return;
    let offer;
    try {
      offer = await api.check();
    } catch (failure) {
      if (!current()) return;
      const message = errorText(failure);
      setFloorVersion(floor?.below ? floor.floor : null);
      console.error("[updater] check failed:", message);
      setState(asked ? { name: "error", message } : IDLE);
      return;
    }
    if (!current()) return;
    if (offer && isRequiredUpdate(offer, floor)) setRequiredUpdate(offer);
    setFloorVersion(!offer && floor?.below ? floor.floor : null);
    if (!offer) {
      setState({ name: "current" });
      return;
    }
    const whatsNew = await api.readWhatsNew();
    if (!current()) return;
    const notes = whatsNew?.latest && whatsNew.latest.version === offer.version ? whatsNew.latest.bullets : null;
    setState({ name: "available", offer, notes });
  }, [api]);

  const install = useCallback(async (offer) => {
    latest.current += 1;
    setState({ name: "installing" });
    setProgress(null);
    const stop = api.onInstallProgress(offer.version, (share) => alive.current && setProgress(share));
    try {
      await offer.downloadAndInstall();
      await api.relaunch();
    } catch (failure) {
      if (alive.current) setState({ name: "error", message: errorText(failure) });
    } finally {
      stop();
    }
  }, [api]);

  const later = useCallback(() => setState({ name: "current" }), []);

  useEffect(() => {
    check(false);
  }, [check]);

  return { state, requiredUpdate, floorVersion, progress, check, install, later };
}
