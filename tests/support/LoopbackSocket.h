#pragma once

namespace orv::test {

// A TCP socket listening on 127.0.0.1 at a port the system picks; -1 when none could be made.
// `port` receives the port.
int listenOnLoopback(int& port);
// A port on 127.0.0.1 that nothing listens on (as long as no one takes it meanwhile); -1: none.
int freeLoopbackPort();

} // namespace orv::test
