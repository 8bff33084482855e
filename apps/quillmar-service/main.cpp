// quillmar-service: the privileged helper of the desktop program (service or console mode).
#include <string>
#include <vector>

#include "service/process_modes.h"

int main(int argc, char** argv)
{
    return quillmar::service::service_entry(std::vector<std::string>(argv, argv + argc));
}
