#pragma once

// True while the process with this id exists.
bool isProcessAlive(long long pid);
