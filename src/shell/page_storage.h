// What a start keeps of the pages' storage (IndexedDB, local storage,
// cookies) from the session before it. After a clean end nothing but local
// storage is left (and that only with keepLocalStorage); after a crash, a
// kill or a power loss the storage is kept when the next start comes within
// crashRecoveryMinutes, so an exam finds the answers its page saved.
//
// The session's mark, a file in the cache folder written at start and kept
// fresh while it runs, tells the two apart: the clean end's clean-up removes
// it with everything else, so a mark found at start is one an unclean end
// left, and its time is the session's last sign of life.
//
// Threads: user-interface thread (and main, before the toolkit starts), under
// the session lock.
#pragma once

#include "logic/config.h"

namespace opl {

// How often a running session renews its mark.
inline constexpr int kSessionMarkRenewalMs = 15'000;

// At start, before the engine exists: cleans the cache folder or keeps the
// last session's storage (logging "recovered page storage of the session
// that ended at ..."), then sets this session's mark.
void PreparePageStorage(const Config& config);

// Whether the last session left its mark (ended without a clean exit); for a
// start that fails before PreparePageStorage, which then leaves the folder
// alone.
bool LastSessionEndedUncleanly();

// Renews the mark's time.
void RenewSessionMark();

}  // namespace opl
