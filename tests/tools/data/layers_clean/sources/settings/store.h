#pragma once

int store_value();
