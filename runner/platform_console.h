#pragma once

// Windows: console attach and COM set-up for the UI thread. Nothing elsewhere.
void attachPlatformConsole();
void releasePlatformConsole();
