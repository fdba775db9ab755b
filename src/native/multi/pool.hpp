#pragma once
// The threads of oneTBB's default pool, made once per process before the
// module's first parallel work, and kept.

namespace qv {

// Makes every thread of oneTBB's default pool and keeps them for the life of
// the process; calls after the first return at once. A pool thread that
// fails to make another (pthread_create failing under an address-space or
// thread limit) ends the process from inside oneTBB, so the module makes
// them all while its first parallel call runs and needs none later. Gives
// up waiting after a second, leaving any thread not yet made to be made on
// demand.
void start_pool();

}  // namespace qv
