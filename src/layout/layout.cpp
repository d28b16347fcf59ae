namespace orbel::layout {}
