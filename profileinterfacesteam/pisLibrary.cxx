// The store-profile library is linked whole from ombral_steamprofile_objects;
// this file only gives the shared-library target a source of its own.
