#pragma once

// The updater's section of the program's configuration: the address of the release record, with
// the placeholders {{target}}, {{arch}} and {{current_version}}, and the public half of the
// release-signing key (a minisign public key file in base64). Both are settings of the build
// (OSTLEY_UPDATE_ENDPOINT, OSTLEY_UPDATE_PUBLIC_KEY); the page never names either.

#include <string>

namespace ostley::shell {

struct UpdaterSettings {
    std::string endpoint;
    std::string public_key;
};

// The build's settings. A build made with its tests also takes OSTLEY_TEST_UPDATE_ENDPOINT and
// OSTLEY_TEST_UPDATE_PUBLIC_KEY from the environment, so that a window test can point the program
// at a loopback stand-in of the update service; a build without tests has no such door.
UpdaterSettings configured_updater_settings();

}
