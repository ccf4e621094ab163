// Start-up steps whose real operations are not built yet. Each placeholder does the
// least that lets the start-up sequence run; it is removed when the real step lands.
#ifndef PLACEHOLDER_STEPS_H
#define PLACEHOLDER_STEPS_H

#endif
