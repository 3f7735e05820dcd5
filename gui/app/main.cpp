#include "app/application.h"

int main(int argc, char** argv)
{
    pelmora::Application app(argc, argv);
    return app.initInstance();
}
