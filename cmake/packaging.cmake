# Installation, package config, pkg-config file and CPack.
