// The FLTK backend of the window stand-ins (being built up).
#include <FL/Fl.H>
