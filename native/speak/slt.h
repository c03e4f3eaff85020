// The cmu_us_slt voice of flite.  The voice library's header is not
// installed, so its two symbols that this system uses are declared here.
#pragma once

#include <flite/flite.h>  // flite's C declarations, cst_errjmp among them

extern "C" {
#include <flite/cst_cg.h>

// The voice's clustergen database.  It lies in relocated read-only data,
// but its model_vectors member points at a writable array of model-vector
// tables, one per parameter model (the voice has one).
extern const cst_cg_db cmu_us_slt_cg_db;

// Builds the voice (with no voice directory: everything is compiled in).
cst_voice *register_cmu_us_slt(const char *voxdir);
}

// The voice's database and flite's error jump, through the libraries opened
// on first use (their files in this folder); the synthesis uses these, not
// the variables' own names, which only a program linked with flite can.
const cst_cg_db &slt_cg_db();
jmp_buf *&flite_errjmp();
