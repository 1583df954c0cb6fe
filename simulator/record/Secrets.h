#pragma once

#include <cstddef>
#include <set>
#include <string>
#include <string_view>

namespace Kelvar::Simulator {

/// Whether a member of this name holds a secret by the Redfish schemas or by how such members are called: passwords,
/// private and shared keys, tokens, keytabs, communities, headers of requests, certificates.
bool IsSecretKey(std::string_view key);

/// Whether a text is a secret by its form, whatever it is called: PEM, an HTTP authorization, a JSON web token, a
/// hashed password, an SSH key, an NVMe shared key.
bool IsSecretValue(std::string_view value);

/// The user information of a URL ("user:password" of "https://user:password@host/"), or an empty view.
std::string_view UserInformation(std::string_view value);

/// Whether a text tells only that a secret is set or not.
bool IsSecretState(std::string_view value);

/// The objects of a page, counted from 0 in the order in which they begin, that name a secret in one member and hold
/// it in another one, as {"AttributeName": "AdminPassword", "CurrentValue": "..."} does.
std::set<std::size_t> ObjectsOfSecrets(const std::string& page);

/// Whether a member of such an object holds the secret.
bool IsValueKey(std::string_view key);

}  // namespace Kelvar::Simulator
