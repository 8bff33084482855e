// quillmar: the desktop program. It reads no command line; start-up is all in run_app.
#include "app/start_up.h"

int main()
{
    quillmar::app::run_app();
}
