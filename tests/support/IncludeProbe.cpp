// Built only by the include-layering tests, against a library that must not see the header named here.
#include PELMORA_PROBE_HEADER
