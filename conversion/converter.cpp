#include "conversion/converter.h"

namespace corvane {

void convertJobs(QWidget* /*parent*/, const JobList& /*jobs*/)
{
    // Intentionally empty for now: the driver needs the vendor reader and
    // arrives together with it. Until then a click that finds jobs converts
    // nothing rather than pretending to.
}

} // namespace corvane
