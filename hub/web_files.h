#pragma once
// The control page for phones and tablets: plain HTML, CSS and JavaScript modules kept
// in the program's resources under :/web, served at "/" with headers that forbid any
// other host's content.
#include <optional>

#include "hub/http_message.h"

namespace hub {

// The answer for a path outside the API: a page file, or nothing when there is none.
std::optional<HttpResponse> webFile(const HttpRequest& request);

}  // namespace hub
