// Defines one global integer and nothing else, so no test is registered here.
int dummy;
