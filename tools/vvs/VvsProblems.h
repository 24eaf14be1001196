// VvsProblems: what went wrong, as (subject, message) pairs: the subject a file, folder
// or URL as the user named it; the message what to tell about it.
#pragma once

#include <string>
#include <utility>
#include <vector>

using VvsProblems = std::vector<std::pair<std::string, std::string>>;
