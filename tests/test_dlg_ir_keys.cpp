// Nothing but one global integer lives here, with no test code.
int dummy;
