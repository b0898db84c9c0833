// The test server's identifiers, for the server module and the tests alike.

#include "tests/platform/testserver/testserver.h"

const IID IID_ITestServer = corvane::guidFromText("{6E3B2C1D-7A4F-4B8E-9C2D-1F0A3B5C7D9E}");
const CLSID CLSID_CorvaneTestServer = corvane::guidFromText(CORVANE_TESTSERVER_CLSID);
