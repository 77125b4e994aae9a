#pragma once

// Where the signed version manifest comes from and the key it must be signed with. Both are settings
// of the build (OSTLEY_VERSION_SERVICE_ORIGIN, OSTLEY_MANIFEST_PUBLIC_KEY); a process may name others.

#include <string>

namespace ostley::shell {

struct VersionService {
    std::string origin;     // scheme and host (and port), no path
    std::string public_key; // Ed25519, 44 characters of standard base64
};

VersionService version_service();
void set_version_service(VersionService service);
// Back to the build's values.
void reset_version_service();

}
