# SPDX-License-Identifier: MIT
# Sourced by the release checks: what they need to know of releases.

# The commit of 1.0.0, the release before this one: the checks build its
# packages to upgrade from.
previous_release_commit=3d469ab09df77872afdf0910415a47d73b973e66
previous_release_version=1.0.0

# release_version BUILD_DIR: the version a configured build holds.
release_version() { sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$1/CMakeCache.txt"; }
