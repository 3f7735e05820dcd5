/*
 * Builds the application object and returns what its InitInstance yields as exit code.
 */
#include "app/pelmora_app.h"

int main(int argc, char** argv)
{
    pelmora::CPelmoraApp app(argc, argv);
    return app.InitInstance();
}
