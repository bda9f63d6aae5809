#pragma once

namespace orv::test {

// A TCP socket listening on 127.0.0.1 at a port the system picks; -1 when none could be made.
// `port` receives the port.
int listenOnLoopback(int& port);

} // namespace orv::test
