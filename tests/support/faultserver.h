#pragma once

namespace kavrel::test {

// Stops or starts the test command's fault server (KAVREL_TEST_FAULT_*)
// through the project's cluster script: command is "stop" or "start". Fails
// the test (QVERIFY) when it cannot; tests that use it hold the CTest
// resource lock fault_server.
void faultServer(const char* command);

} // namespace kavrel::test
