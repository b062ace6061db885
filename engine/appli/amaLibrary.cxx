// The engine library is linked whole from ombral_engine_objects; this file
// only gives the shared-library target a source of its own.
