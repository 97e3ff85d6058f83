// The checks every begin_<set>.hpp makes before it opens its region.
#ifdef ESYM_TARGET_REGION
#error "target regions do not nest"
#endif
#ifndef ESYM_TARGET
#error "a file of targets/ defines ESYM_TARGET, the name of its namespace, first"
#endif
