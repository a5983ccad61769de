#pragma once
// Keeps alsa-lib's error messages (for instance "cannot open /dev/snd/seq" on a machine without
// sound devices) off the terminal. Process-wide; installs the handler once, whoever asks first.
void QuietAlsaLibrary();
