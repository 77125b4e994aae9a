import { Tooltip } from "../primitives/Tooltip.jsx";
import { isAdminRole } from "./accountSummary.js";
import { useAccount } from "./AccountContext.jsx";
import "./account.css";

export function RoleBadge({ role }) {
  if (!isAdminRole(role)) return null;
  return <span className="role-badge">{role === "super_admin" ? "Super admin" : "Admin"}</span>;
}

/** The sidebar's account line: who is signed in, or a way to sign in. */
export function AccountChip() {
  const { signedIn, info, signIn } = useAccount();
  if (!signedIn) {
    return (
      <div className="side-account-chip is-signed-out">
        <span className="muted small">Not signed in</span>{" "}
        <button type="button" className="linkbtn small" onClick={signIn}>Sign in</button>
      </div>
    );
  }
  if (!info) return null;
  return (
    <Tooltip text={`${info.email} · ${info.orgName}`} focusable>
      <div className="side-account-chip">
        <span className="side-account-email">{info.email}</span>
        <span className="side-account-org muted small">{info.orgName}</span>
        <RoleBadge role={info.role} />
      </div>
    </Tooltip>
  );
}
