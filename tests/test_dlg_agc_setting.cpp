// Only a single global integer is defined; there are no tests here.
int dummy;
