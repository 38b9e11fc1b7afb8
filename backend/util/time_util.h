#pragma once

#include <string>

// Local time as "YYYY-MM-DD HH:MM:SS", the form records and log lines carry.
std::string localTimestamp();
