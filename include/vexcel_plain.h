#ifndef QOR_VEXCEL_PLAIN_H
#define QOR_VEXCEL_PLAIN_H

#include "qor_meta.h"

// Vexcel Plain ".par" parameters to a new metadata record (meta_free), with
// three state vectors propagated over the image.
meta_parameters *vp2meta(vp_meta *vp);

#endif // QOR_VEXCEL_PLAIN_H
